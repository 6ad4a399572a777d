#include "assets/PictureFile.h"

#include <QImageReader>

namespace tvx {

QImage ReadPictureFile(const QString& path) {
    if (path.isEmpty()) return {};
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // The header's size first: a picture whose pixels would not fit the limit
    // is refused before anything is decoded (the reader's own limit also
    // holds for formats that do not tell their size up front).
    const QSize size = reader.size();
    constexpr qint64 kLimitBytes = qint64(kPictureAllocationLimitMb) * 1024 * 1024;
    if (size.isValid() && qint64(size.width()) * size.height() * 4 > kLimitBytes) return {};
    return reader.read();
}

}  // namespace tvx
