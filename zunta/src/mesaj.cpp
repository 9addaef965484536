// Wire messages and their compact binary form.
#include "zunta/akis.hpp"
