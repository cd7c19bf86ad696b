// The fixture of the toolkit tests: captures message boxes and file dialogs
// through the hooks and leaves no hook or form behind.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/QtTestSupport.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "vcl/SysUtils.h"

class VclTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vcl::SetMessageDlgHook([this](const std::string& Msg, vcl::TMsgDlgType Type) {
            Boxes.emplace_back(Msg, Type);
            return vcl::mrOk;
        });
    }
    void TearDown() override
    {
        vcl::SetMessageDlgHook(nullptr);
        vcl::SetFileDialogHook(nullptr);
        vcl::Application->DestroyForms();
    }

    std::vector<std::pair<std::string, vcl::TMsgDlgType>> Boxes;
};
