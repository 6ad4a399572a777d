/*
 * Converts a text to and from the fixed-size hand-off block, cutting long texts when writing and
 * stopping at the first NUL when reading.
 */
#include "platform/HandOff.h"

#include <cstring>

namespace tvx {

QByteArray MakeHandOffBlock(const QString& text) {
    // The block starts zero-filled, so the terminator and the padding after the copied characters
    // are already in place.
    QByteArray block(kHandOffBlockBytes, '\0');
    qsizetype chars = std::min<qsizetype>(text.size(), kHandOffBlockChars - 1);
    // Never cut a surrogate pair in half.
    if (chars < text.size() && chars > 0 && text.at(chars - 1).isHighSurrogate()) --chars;
    // Example: for a 9,000-character text whose 7,999th character is a high surrogate, 7,998
    // characters are copied.
    std::memcpy(block.data(), text.utf16(), static_cast<std::size_t>(chars) * sizeof(char16_t));
    return block;
}

std::optional<QString> ReadHandOffBlock(const QByteArray& block) {
    if (block.size() != kHandOffBlockBytes) return std::nullopt;
    char16_t chars[kHandOffBlockChars];
    std::memcpy(chars, block.constData(), sizeof chars);
    qsizetype length = 0;
    while (length < kHandOffBlockChars && chars[length] != 0) ++length;
    return QString::fromUtf16(chars, length);
}

}  // namespace tvx
