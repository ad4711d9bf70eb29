#pragma once

// Everything the data store has loaded. The period analytics read the store's own state by const
// reference: this is the store's type under the name the calculations use, never a copy of it.

#include "core/data/store_data.h"

namespace velmora::calc {

using LoadedData = data::StoreData;

}  // namespace velmora::calc
