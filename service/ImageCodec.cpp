#include "service/ImageCodec.h"

#include <QBuffer>
#include <QByteArray>

#include "service/LinkCipher.h"
#include "service/ServiceRequest.h"

namespace tvx {

std::optional<QSize> SnapshotUploadSize(int width, int height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    std::int64_t scaledHeight = static_cast<std::int64_t>(height) * kSnapshotWidth / width;
    if (scaledHeight <= 0 || scaledHeight > 1000000) return std::nullopt;
    return QSize(kSnapshotWidth, static_cast<int>(scaledHeight));
}

std::optional<std::string> EncodeSnapshotJpeg(const Snapshot& snapshot) {
    std::optional<QSize> size = SnapshotUploadSize(snapshot.width, snapshot.height);
    if (!size) return std::nullopt;
    std::int64_t pixels = static_cast<std::int64_t>(snapshot.width) * snapshot.height;
    if (pixels > kMaxSnapshotPixels ||
        snapshot.pixels.size() < static_cast<std::size_t>(pixels) * 4)
        return std::nullopt;
    // Format_RGB32 is stored as blue, green, red, ignored on little-endian
    // machines: exactly the frame layout.
    QImage frame(snapshot.pixels.data(), snapshot.width, snapshot.height, snapshot.width * 4,
                 QImage::Format_RGB32);
    QImage picture = frame.convertToFormat(QImage::Format_RGB888)
                         .scaled(*size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "JPEG")) return std::nullopt;
    return jpeg.toStdString();
}

std::optional<std::string> SnapshotUploadBody(const Snapshot& snapshot) {
    std::optional<std::string> jpeg = EncodeSnapshotJpeg(snapshot);
    if (!jpeg) return std::nullopt;
    return "code=" + PercentEncode(snapshot.code) + "&image=" + PercentEncode(Base64Encode(*jpeg));
}

std::optional<QImage> DecodeThumbnail(const std::string& bytes) {
    if (bytes.size() < kMinThumbnailBytes) return std::nullopt;
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                            static_cast<int>(bytes.size())))
        return std::nullopt;
    if (image.isNull()) return std::nullopt;
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace tvx
