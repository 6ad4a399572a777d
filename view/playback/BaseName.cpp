#include "view/playback/BaseName.h"

#include <QList>

#include "engine/RecordTarget.h"

namespace tvx {

namespace {
constexpr int kCutFrom = 11;  // names this long or longer are cut
constexpr int kKept = 9;      // to this many characters
}  // namespace

std::string CatalogueBaseName(const QString& entryName, std::time_t when) {
    // By code point, so letters outside the basic plane count once.
    std::u32string kept;
    for (const char32_t c : entryName.toUcs4())
        if (QChar::isLetterOrNumber(c)) kept.push_back(c);
    if (kept.size() >= kCutFrom) kept.resize(kKept);
    return QString::fromUcs4(kept.data(), static_cast<qsizetype>(kept.size())).toStdString() + "_" +
           TimeBaseName(when);
}

}  // namespace tvx
