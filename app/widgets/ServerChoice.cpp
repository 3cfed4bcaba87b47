/*
 * Each getter uses the handed-in pair only when a plugin was set, else the data module's (null
 * without one).
 */
#include "ServerChoice.h"

#include "DataModuleCell.h"

TDllPlugin* TServerChoice::Plugin() const
{
    return m_plugin ? m_plugin : (DataModule1 ? DataModule1->dlplgn1 : nullptr);
}

TUserConnection* TServerChoice::Connection() const
{
    return m_plugin ? m_connection : (DataModule1 ? DataModule1->conUserConn : nullptr);
}
