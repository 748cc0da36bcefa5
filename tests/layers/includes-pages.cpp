#include "pages/check.hpp"
