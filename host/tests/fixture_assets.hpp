#pragma once

#include "app/assets.hpp"

namespace kestrova::app {
// The test page build under tests/fixtures/dist.
const AssetSet& fixture_assets();
}  // namespace kestrova::app
