// The current theme's images and selection colour for channel rows, as the
// channel list and My Streams draw them. UI thread.
#pragma once

#include "panels/channels/ChannelRowPainter.h"

namespace tvx {

class ViewAssets;

RowLook ChannelRowLook(const ViewAssets& assets);

}  // namespace tvx
