// Reading a picture the user chose (a custom window background, the theme
// dialog's preview). The format is told from the content, a camera's
// orientation tag is applied, and the reader's allocation limit refuses
// pictures too large to decode in memory (a null image, never a crash).
// Any thread.
#pragma once

#include <QImage>
#include <QString>

namespace tvx {

// The most memory a picture may take once decoded, in megabytes.
inline constexpr int kPictureAllocationLimitMb = 256;

// The picture at `path`, or a null image when it cannot be read (missing,
// not a picture, damaged, too large, not a regular file: a FIFO or a device
// is never opened for reading).
QImage ReadPictureFile(const QString& path);

}  // namespace tvx
