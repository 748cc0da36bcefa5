#include "matrix-bot/message.hpp"
