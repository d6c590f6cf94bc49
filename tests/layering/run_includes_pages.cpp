// Run control sits below the Qt pages and links no Qt; a page model it needs reaches it through
// the interfaces run control declares.
#include "ui/pages/hub_model.h"
