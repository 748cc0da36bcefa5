// A layer probe: builds only where the layer it is compiled for sees this header.
#include "preview/preview.hpp"
