#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/models/hv_config_info_model.h"

// The configuration file "TolvarConfig.xml" in <documents>/tolvar/tolvarNet: a root element
// "TolvarData" with one child element per setting. The first read copies the bundle's file
// there. Nothing is cached: every reader parses the file again, so two models read at
// different times are independent copies.
namespace HVConfig {

std::string configFilePath();

// A fresh model filled from the file; nil when the file is missing and cannot be copied from
// the bundle. A file that does not parse gives an empty model (false, 0, nil), with a log line.
std::shared_ptr<HVConfigInfoModel> getInfoFromXMLConfig();

// Sets the model's setting for one element; unknown names change nothing.
void setConfig(std::string_view elementName, std::string_view text, HVConfigInfoModel& model);

// Writes the model as the whole file (the 29 settings in their fixed order), atomically.
// False, leaving the previous file in place, when it cannot be written.
bool saveConfigInfo(const HVConfigInfoModel& model);

// What a caller that changes settings uses: reads the file, applies `change` and saves, all
// under one process-wide lock, so that two writers never lose each other's change.
bool updateConfigInfo(const std::function<void(HVConfigInfoModel&)>& change);

}

// Proxy settings in the standard user defaults. The password is kept sealed.
namespace GNProxySetting {

void setProxy(const kit::Text& address, const kit::Value& port, const kit::Text& username, const kit::Text& password);
void setProxyAddress(const kit::Text& address);
void setProxyPort(const kit::Value& port);
void setProxyUsername(const kit::Text& username);
void setProxyPassword(const kit::Text& password);
kit::Value ProxyAddress();
kit::Value ProxyPort();
kit::Value ProxyUsername();
kit::Text ProxyPassword();
void setProxyIsOn(bool isOn);
bool ProxyIsOn();
void TurnOnProxy();
void TurnOffProxy();
void ClearProxySettings();

}
