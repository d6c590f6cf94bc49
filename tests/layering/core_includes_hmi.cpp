// The shared helpers must not reach up into the HMI link.
#include "hmi/hmi.h"
