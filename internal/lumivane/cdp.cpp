#include "lumivane/cdp.hpp"
