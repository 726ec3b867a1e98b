#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "kit/foundation/object.h"
#include "kit/foundation/thread_annotations.h"
#include "kit/foundation/value.h"

// Display switches the server's configuration sends at sign-in. Never cleared: a later
// sign-in overwrites only the items the server sends again.
class HVStyleModel : public kit::Object {
    struct Passkey {};

public:
    static std::shared_ptr<HVStyleModel> shareStyleModel();
    explicit HVStyleModel(Passkey) { }

    std::string className() const override { return "HVStyleModel"; }

    std::int64_t index() const;
    void setIndex(std::int64_t value);

    kit::Text custom_company_space_zh_name() const;
    void setCustom_company_space_zh_name(kit::Text value);
    kit::Text custom_my_space_zh_name() const;
    void setCustom_my_space_zh_name(kit::Text value);
    kit::Text custom_default_selected_node() const;
    void setCustom_default_selected_node(kit::Text value);
    kit::Text custom_company_space_en_name() const;
    void setCustom_company_space_en_name(kit::Text value);
    kit::Text custom_my_space_en_name() const;
    void setCustom_my_space_en_name(kit::Text value);
    // "true" switches on; any other text counts as off (see the two readers below).
    kit::Text watermark_enable() const;
    void setWatermark_enable(kit::Text value);
    kit::Text is_open_watermark() const;
    void setIs_open_watermark(kit::Text value);

    bool isWatermarkEnabled() const { return watermark_enable() == "true"; }
    bool isWatermarkOpenByDefault() const { return is_open_watermark() == "true"; }

    // Sets the text field named `name` ("watermark_enable", ...); false for any other name.
    // The display configuration read sets each field from the item of the same name.
    bool setTextField(std::string_view name, kit::Text value);

private:
    mutable kit::Mutex m_mutex;
    std::int64_t m_index KIT_GUARDED_BY(m_mutex) { 0 };
    kit::Text m_custom_company_space_zh_name KIT_GUARDED_BY(m_mutex);
    kit::Text m_custom_my_space_zh_name KIT_GUARDED_BY(m_mutex);
    kit::Text m_custom_default_selected_node KIT_GUARDED_BY(m_mutex);
    kit::Text m_custom_company_space_en_name KIT_GUARDED_BY(m_mutex);
    kit::Text m_custom_my_space_en_name KIT_GUARDED_BY(m_mutex);
    kit::Text m_watermark_enable KIT_GUARDED_BY(m_mutex);
    kit::Text m_is_open_watermark KIT_GUARDED_BY(m_mutex);

    kit::Text* fieldNamed(std::string_view name) KIT_REQUIRES(m_mutex);
};
