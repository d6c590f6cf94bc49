// CGroupset: copy and HMI list.
#include "linkages/transfer/image_transfer_records.h"

#include <algorithm>

CGroupset::CGroupset(const CGroupset& other)
    : HMIs(other.HMIs), Name(other.Name), ScanTime(other.ScanTime), TrgMethod(other.TrgMethod),
      StartTick(other.StartTick)
{
    // The event is not in the initializer list, so it starts as a new, unset one.
    if (other.Event->IsSet())
        Event->Set();
}

void CGroupset::AddHmi(CHmi* hmi)
{
    // Null is ignored, and one node named by several exports goes in once.
    if (hmi && std::find(HMIs.begin(), HMIs.end(), hmi) == HMIs.end())
        HMIs.push_back(hmi);
}
