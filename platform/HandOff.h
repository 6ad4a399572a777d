// The second-start hand-off block: exactly 16,000 bytes holding one text as
// NUL-terminated UTF-16 (native byte order), at most 8,000 characters
// including the terminator; longer texts are cut to fit. Pure functions; any
// thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace tvx {

inline constexpr int kHandOffBlockBytes = 16000;
inline constexpr int kHandOffBlockChars = kHandOffBlockBytes / 2;

// The block for `text` (cut to 7,999 characters plus the terminator).
QByteArray MakeHandOffBlock(const QString& text);

// The text of a block: up to the first NUL, at most 8,000 characters.
// Blocks of any other size than 16,000 bytes give nothing.
std::optional<QString> ReadHandOffBlock(const QByteArray& block);

}  // namespace tvx
