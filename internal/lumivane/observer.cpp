#include "lumivane/observer.hpp"
