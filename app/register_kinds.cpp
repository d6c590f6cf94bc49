#include "app/register_kinds.h"

#include "linkages/database/db_rpc.h"

void RegisterLinkageKinds()
{
    // One line per kind; a kind that is registered already answers 0, which is fine.
    RegisterDatabaseLinkageKind();
}
