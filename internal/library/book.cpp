#include "library/book.hpp"
