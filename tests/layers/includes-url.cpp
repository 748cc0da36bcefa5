#include "modules/url/url.hpp"
