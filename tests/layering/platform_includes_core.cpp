// The platform layer stands alone.
#include "core/text_helpers.h"
