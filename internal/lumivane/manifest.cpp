#include "lumivane/manifest.hpp"
