/*
 * Each test gets its own program directory, and StartModule fills it and creates the data module.
 * StartModule writes the connection ports into the conf file, copies the delivered cache beside it
 * and can add an AppConfig.ini. It then points the program at the directory, records message
 * boxes, and creates TDataModule1 as the global DataModule1. TearDown logs out, closes the cache
 * and clears these globals. A test must call StartModule itself.
 */
#pragma once
// A program directory of its own per test, a data module configured for the given ports, and
// message boxes recorded instead of shown.
#include "AppMessage.h"
#include "CacheDb.h"
#include "DataModuleCell.h"
#include "IniProfile.h"
#include "LoginForm.h"
#include "LoginStore.h"
#include "Settings.h"
#include "TestBinDir.h"
#include "UserConnection.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <memory>
#include <vector>

class LoginFixture : public ::testing::Test {
protected:
    // A loopback port with nothing listening on it.
    static quint16 ClosedPort()
    {
        // Listening on port 0 lets the system pick a free loopback port; the server closes when
        // probe goes out of scope, so connecting there is refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        return probe.serverPort();
    }

    // appConfig: the text of AppConfig.ini, or empty for none.
    void StartModule(quint16 msgPort, quint16 taskPort, quint16 rootPort = 0,
                     const QByteArray& appConfig = {})
    {
        ASSERT_TRUE(m_dir.isValid());
        IniProfile conf(m_dir.filePath(QLatin1String(Settings::kConfFileName)),
                        IniProfile::Create::OwnerOnly);
        conf.WriteInteger("Connection", "UserNodeMsgPort", msgPort);
        conf.WriteInteger("Connection", "UserNodeTaskPort", taskPort);
        // A rootPort of 0 means no addressing node, so it points at a port where nothing listens.
        conf.WriteInteger("Connection", "RootNodeAddressingPort", rootPort ? rootPort : ClosedPort());
        QFile::copy(DeliveredCacheFile(), m_dir.filePath(QStringLiteral("CustDateFile.db")));
        // An empty appConfig writes no file at all.
        if (!appConfig.isEmpty()) {
            QFile file(m_dir.filePath(QLatin1String(Settings::kAppConfigFileName)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(appConfig);
        }
        Settings::SetProgramDirectory(m_dir.path());
        AppMessage::SetHandler([this](const AppMessage::Box& box) {
            m_boxes.push_back(box);
            return true;
        });
        // The program directory and box handler are set before the module exists, and DataModule1
        // is assigned before DataModuleCreate runs.
        m_module = std::make_unique<TDataModule1>();
        DataModule1 = m_module.get();
        m_module->DataModuleCreate();
    }

    void TearDown() override
    {
        // Only a test that called StartModule has a module to log out.
        if (m_module) {
            m_module->UserConnLogout();
            CloseCacheDb();
        }
        // The global is cleared before the module is freed, so it never points at a deleted
        // object.
        DataModule1 = nullptr;
        m_module.reset();
        AppMessage::SetHandler({});
        Settings::SetProgramDirectory({});
    }

    QStringList Texts() const
    {
        QStringList texts;
        for (const AppMessage::Box& box : m_boxes) texts << box.text;
        return texts;
    }

    QTemporaryDir m_dir;
    std::vector<AppMessage::Box> m_boxes;
    std::unique_ptr<TDataModule1> m_module;
};
