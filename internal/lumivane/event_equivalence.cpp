#include "lumivane/event_equivalence.hpp"
