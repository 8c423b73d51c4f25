#include "lumivane/server.hpp"
