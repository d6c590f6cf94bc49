// A node described as text: what a project keeps of it, and what an import adds (alarm rows,
// image records, every tag list). Two nodes with the same text hold the same.
#pragma once
#include <string>

#include "hmi/hmi.h"
#include "linkage/hmi_scheme.h"
#include "tests/support/test_support.h"

inline std::string NodeText(CHmi& hmi)
{
    testsupport::FileCapture capture;
    WriteHmiScheme(capture.get(), hmi);
    std::string text = capture.Bytes();
    text += "opt limit " + std::to_string(hmi.GetOptLimit()) + "\n";
    for (int i = 0; i < hmi.GetAlarmItemCount(); ++i) {
        const CAlarmItem* row = hmi.GetAlarmItem(i);
        text += "alarm " + std::to_string(row->index);
        for (const std::string& t : row->texts)
            text += " [" + t + "]";
        text.append(1, ' ').append(std::to_string(row->enabled)).append(std::to_string(row->inUse)).append(1, '\n');
    }
    int position = hmi.GetRealImageHeadPosition();
    while (const CRealImageInfo* image = hmi.GetNextRealImageInfo(position))
        text += "image " + std::to_string(image->ScreenID) + "/" + std::to_string(image->ImageID) + "/" +
                std::to_string(image->ElementCount) + "\n";
    for (int i = 0; i <= hmi.GetControllerCount(); ++i)
        if (const CTagItem* list = hmi.GetTagItem(i))
            for (int k = 0; k < list->GetCount(); ++k)
                text += "tag " + list->GetAt(k)->name + "=" + list->GetAt(k)->address + "\n";
    for (int i = 0; i < hmi.GetControllerCount(); ++i)
        text += std::string("driver ") + (hmi.FindController(i)->HasDriver() ? "bound" : "none") + "\n";
    return text;
}
