/*
 * Supplies the slash; the included extern declaration gives this const external linkage.
 */
#include "explore/path_separator.h"

const char16_t pathSeparator = u'/';
