// A layer probe: builds only where the layer it is compiled for sees this header.
#include "bot/bot-side.hpp"
