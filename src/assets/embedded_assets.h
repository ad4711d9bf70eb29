#pragma once

#include "assets/asset_table.h"

namespace velmora::assets {

// The asset table of the front end built into this program; built once, on first use.
const AssetTable& embeddedAssets();

}  // namespace velmora::assets
