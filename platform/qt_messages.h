// Real message boxes, for the running program.
#pragma once

#include "platform/messages.h"

class QWidget;

namespace tvm::platform {

class QtMessages : public MessageService {
public:
    MsgResult show(MsgKind kind, const std::string& text, MsgButtons buttons) override;
};

}  // namespace tvm::platform
