#include "comun/marca.hpp"
