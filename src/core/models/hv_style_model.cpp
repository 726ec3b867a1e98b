/*
 * Keeps one process-wide set of display settings, with every field behind one mutex. Each text
 * field has a locked get/set pair made by a macro. setTextField lets a loader set a field by its
 * item name through fieldNamed, which maps the seven names to their fields and must run with the
 * mutex held.
 */
#include "core/models/hv_style_model.h"

std::shared_ptr<HVStyleModel> HVStyleModel::shareStyleModel()
{
    // A function-local static is made exactly once, even under concurrent first calls.
    static auto* instance = new std::shared_ptr<HVStyleModel>(std::make_shared<HVStyleModel>(Passkey {}));
    return *instance;
}

std::int64_t HVStyleModel::index() const
{
    // index is guarded like the text fields, but it can only be reached through these two
    // accessors.
    kit::Locker lock(m_mutex);
    return m_index;
}

void HVStyleModel::setIndex(std::int64_t value)
{
    kit::Locker lock(m_mutex);
    m_index = value;
}

// The caller must hold m_mutex. index has no name here, so setTextField cannot reach it.
kit::Text* HVStyleModel::fieldNamed(std::string_view name)
{
    if (name == "custom_company_space_zh_name")
        return &m_custom_company_space_zh_name;
    if (name == "custom_my_space_zh_name")
        return &m_custom_my_space_zh_name;
    if (name == "custom_default_selected_node")
        return &m_custom_default_selected_node;
    if (name == "custom_company_space_en_name")
        return &m_custom_company_space_en_name;
    if (name == "custom_my_space_en_name")
        return &m_custom_my_space_en_name;
    if (name == "watermark_enable")
        return &m_watermark_enable;
    if (name == "is_open_watermark")
        return &m_is_open_watermark;
    return nullptr;
}

bool HVStyleModel::setTextField(std::string_view name, kit::Text value)
{
    // The lock is taken before the lookup because fieldNamed returns a pointer into the guarded
    // fields. An unknown name leaves every field as it was.
    kit::Locker lock(m_mutex);
    kit::Text* field = fieldNamed(name);
    if (!field)
        return false;
    *field = std::move(value);
    return true;
}

// Each expansion copies the field out, or moves the value in, under the lock, so readers on other
// threads never see a half-written Text.
#define HV_STYLE_MODEL_TEXT(name, setter)                                                                              \
    kit::Text HVStyleModel::name() const                                                                               \
    {                                                                                                                  \
        kit::Locker lock(m_mutex);                                                                                \
        return m_##name;                                                                                               \
    }                                                                                                                  \
    void HVStyleModel::setter(kit::Text value)                                                                         \
    {                                                                                                                  \
        kit::Locker lock(m_mutex);                                                                                \
        m_##name = std::move(value);                                                                                   \
    }

HV_STYLE_MODEL_TEXT(custom_company_space_zh_name, setCustom_company_space_zh_name)
HV_STYLE_MODEL_TEXT(custom_my_space_zh_name, setCustom_my_space_zh_name)
HV_STYLE_MODEL_TEXT(custom_default_selected_node, setCustom_default_selected_node)
HV_STYLE_MODEL_TEXT(custom_company_space_en_name, setCustom_company_space_en_name)
HV_STYLE_MODEL_TEXT(custom_my_space_en_name, setCustom_my_space_en_name)
HV_STYLE_MODEL_TEXT(watermark_enable, setWatermark_enable)
HV_STYLE_MODEL_TEXT(is_open_watermark, setIs_open_watermark)

#undef HV_STYLE_MODEL_TEXT
