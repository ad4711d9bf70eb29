/*
 * Builds the asset table once, on first call, from the blob between the two linked symbols; a
 * malformed blob makes that call throw.
 */
#include "assets/embedded_assets.h"

extern "C" const char velmora_asset_blob_begin[];
extern "C" const char velmora_asset_blob_end[];

namespace velmora::assets {

const AssetTable& embeddedAssets() {
    static const AssetTable table = AssetTable::fromBlob(
        std::string_view(velmora_asset_blob_begin, std::size_t(velmora_asset_blob_end - velmora_asset_blob_begin)));
    return table;
}

}  // namespace velmora::assets
