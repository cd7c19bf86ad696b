// The actions of one move, as the core's files build them. The box, when
// there is one, goes last: a front end that shows it modally may run other
// events meanwhile, and the core has finished the move by then.
#pragma once

#include <optional>
#include <string>

#include "control/Panels.h"
#include "control/UpgradeCore.h"

namespace control {

constexpr int PanelStatus = kPanelStatus;
constexpr int PanelCommand = kPanelCommand;

struct TUpgradeCore::TMove {
    TActions Actions;
    std::optional<TAction> Box;

    void Add(TActionKind Kind, int32_t Value = 0, uint8_t Code = 0, std::string Text = {})
    {
        Actions.push_back({Kind, Code, Value, std::move(Text)});
    }
    void Show(int Panel, std::string Text) { Add(TActionKind::ShowText, Panel, 0, std::move(Text)); }
    void ShowReply(std::string Text) { Add(TActionKind::ShowText, PanelStatus, kDeviceReply, std::move(Text)); }
};

}  // namespace control
