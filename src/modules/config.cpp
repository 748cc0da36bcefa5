#include "modules/config.hpp"

namespace config {

Config Cfg;

}  // namespace config
