/*
 * Turns a raw video frame into the upload form and downloaded thumbnails into Qt images. The frame
 * size is mapped to a 400-wide target, and each output pixel takes its nearest source pixel with
 * the byte order swapped to RGB. The picture is then encoded as JPEG in memory, Base64-encoded and
 * percent-escaped into the form body. Thumbnails go the other way, through Qt's image loaders into
 * premultiplied ARGB32.
 */
#include "service/ImageCodec.h"

#include <QBuffer>
#include <QByteArray>

#include "service/LinkCipher.h"
#include "service/ServiceRequest.h"

namespace tvx {

std::optional<QSize> SnapshotUploadSize(int width, int height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    // The height is scaled in 64 bits so that height * 400 cannot overflow. For example, 1920x1080
    // gives 1080*400/1920 = 225. A very wide frame such as 1000x1 truncates to 0 and is refused.
    std::int64_t scaledHeight = static_cast<std::int64_t>(height) * kSnapshotWidth / width;
    if (scaledHeight <= 0 || scaledHeight > 1000000) return std::nullopt;
    return QSize(kSnapshotWidth, static_cast<int>(scaledHeight));
}

std::optional<std::string> EncodeSnapshotJpeg(const Snapshot& snapshot) {
    std::optional<QSize> size = SnapshotUploadSize(snapshot.width, snapshot.height);
    if (!size) return std::nullopt;
    std::int64_t pixels = static_cast<std::int64_t>(snapshot.width) * snapshot.height;
    // Frames above 5,000,000 pixels are rejected, as are pixel buffers shorter than width*height*4
    // bytes, so every read in the loop below stays inside the vector.
    if (pixels > kMaxSnapshotPixels ||
        snapshot.pixels.size() < static_cast<std::size_t>(pixels) * 4)
        return std::nullopt;
    // Nearest-pixel scaling straight from the frame's blue, green, red,
    // ignored bytes into RGB: done here rather than by QImage's conversion,
    // which hands large images to Qt's thread pool from this worker thread.
    QImage picture(*size, QImage::Format_RGB888);
    if (picture.isNull()) return std::nullopt;
    const int outWidth = size->width();
    const int outHeight = size->height();
    for (int y = 0; y < outHeight; ++y) {
        // The source row is chosen by integer ratio: with 1080 source rows and 225 output rows,
        // output row 100 reads row 100*1080/225 = 480, always below height.
        const std::size_t srcY = static_cast<std::size_t>(y) * snapshot.height / outHeight;
        const std::uint8_t* srcRow =
            snapshot.pixels.data() + srcY * static_cast<std::size_t>(snapshot.width) * 4;
        uchar* out = picture.scanLine(y);
        for (int x = 0; x < outWidth; ++x) {
            const std::uint8_t* px =
                srcRow + static_cast<std::size_t>(x) * snapshot.width / outWidth * 4;
            // Source bytes are blue, green, red, so they are written reversed to give red, green,
            // blue.
            out[3 * x] = px[2];
            out[3 * x + 1] = px[1];
            out[3 * x + 2] = px[0];
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // The JPEG is written into the QByteArray through the buffer, and a failed encode yields
    // nothing.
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
