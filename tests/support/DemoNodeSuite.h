#pragma once
// Base of the suites that run against one kestrix-node with the demo data, started once for the
// whole suite. A suite that needs other node options defines its own public static Options().
#include <gtest/gtest.h>

#include "NodeProcess.h"

template <class Suite>
class DemoNodeSuite : public ::testing::Test {
protected:
    static TNodeOptions Options()
    {
        TNodeOptions options;
        options.demo = true;
        return options;
    }
    static void SetUpTestSuite() { s_node = new TNodeProcess(Suite::Options()); }
    static void TearDownTestSuite()
    {
        delete s_node;
        s_node = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_node->Started()) << s_node->Error() << s_node->Log(); }

    static inline TNodeProcess* s_node = nullptr;
};

// Points a user connection at the node as the data module sets it up: node ids, address, ports.
template <class Connection>
void PointAtNode(Connection& connection, const TNodeProcess& node)
{
    connection.SetRootNodeId(TNodeProcess::kNodeId);
    connection.SetUserNodeId(TNodeProcess::kNodeId);
    connection.SetRootNodeAddress(node.Address());
    connection.SetRootNodeAddressingPort(node.AddressingPort());
    connection.SetUserNodeMsgPort(node.MessagePort());
    connection.SetUserNodeTaskPort(node.TaskPort());
}
