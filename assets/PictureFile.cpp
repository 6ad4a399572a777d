#include "assets/PictureFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImageReader>

namespace tvx {

QImage ReadPictureFile(const QString& path) {
    if (path.isEmpty()) return {};
    // Regular files only: a FIFO would block the open until a writer comes
    // (for ever, at start-up), a device reads without end. Opened without
    // blocking, then checked on the open file itself, so that nothing can be
    // swapped in between.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    QImageReader reader(&file);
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
