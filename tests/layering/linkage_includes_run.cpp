// The linkage framework must not reach up into run control; kinds register with it instead.
#include "run/run_control.h"
