#include "modules/html/html.hpp"
