/*
 * Loads the current theme's row images from the view's assets by name, plus its selection colour,
 * into one RowLook that the row painters draw with.
 */
#include "panels/channels/ChannelRowLook.h"

#include "assets/ViewAssets.h"

namespace tvx {

RowLook ChannelRowLook(const ViewAssets& assets) {
    RowLook look;
    look.placeholder = assets.Image(QStringLiteral("ico_channel"));
    look.lock = assets.Image(QStringLiteral("ico_lock"));
    look.rateCount = assets.Image(QStringLiteral("ic_count_rate"));
    look.starEmpty = assets.Image(QStringLiteral("ico_rate_star"));
    look.starFilled = assets.Image(QStringLiteral("ico_rate_start_yellow"));
    look.eye = assets.Image(QStringLiteral("ico_eye"));
    look.emptyList = assets.Image(QStringLiteral("img_live_list"));
    look.selection = assets.SelectionRow();
    return look;
}

}  // namespace tvx
