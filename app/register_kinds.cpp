#include "app/register_kinds.h"

#include "linkages/alarm/ad_rpc.h"
#include "linkages/database/db_ex_rpc.h"
#include "linkages/database/db_rpc.h"
#include "linkages/excel/xl_rpc.h"
#include "linkages/transfer/image_transfer_rpc.h"
#include "linkages/transfer/recipe_rpc.h"

void RegisterLinkageKinds()
{
    // One line per kind (section reader, then its part in a run); a kind that is registered
    // already answers 0, which is fine.
    RegisterExcelLinkageKind();
    RegisterDatabaseLinkageKind();
    RegisterDatabaseLinkageRun();
    RegisterDatabaseExLinkageKind();
    RegisterDatabaseExLinkageRun();
    RegisterRecipeLinkageKind();
    RegisterImageTransferLinkageKind();
    RegisterAlarmLinkageKind();
}
