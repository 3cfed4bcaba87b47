#pragma once
// LoginFixture with a demo kestrix-node of the test's own, for tests that kill or restart it.
#include "Login.h"
#include "LoginFixture.h"
#include "NodeProcess.h"

#include <memory>

class OwnNodeLoginFixture : public LoginFixture {
protected:
    void SetUp() override
    {
        TNodeOptions options;
        options.demo = true;
        m_node = std::make_unique<TNodeProcess>(options);
        ASSERT_TRUE(m_node->Started()) << m_node->Error();
        SessionLoginName.clear();
        SessionUserId.clear();
    }
    void TearDown() override
    {
        LoginFixture::TearDown();
        m_node.reset();
    }

    // The data module pointed at the node; appConfig as for StartModule.
    void StartClient(const QByteArray& appConfig = {})
    {
        StartModule(static_cast<quint16>(m_node->MessagePort()), static_cast<quint16>(m_node->TaskPort()),
                    static_cast<quint16>(m_node->AddressingPort()), appConfig);
    }
    const TNodeProcess::Account& Demo(int i = 0) const { return m_node->DemoAccounts().at(i); }
    TUserConnection& Conn() const { return *DataModule1->conUserConn; }
    // The login window's two steps as the first demo user.
    bool LogIn()
    {
        return LoginResult::IsSuccess(DataModule1->CheckUserInfo(Demo().loginName, Demo().password)) &&
               LoginResult::IsSuccess(DataModule1->UserConnLogin(Demo().loginName, Demo().password));
    }

    std::unique_ptr<TNodeProcess> m_node;
};
