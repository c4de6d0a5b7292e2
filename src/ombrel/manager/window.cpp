#include "ombrel/manager/window.h"

namespace ombrel {

void Webview::eval(std::string script) const {
  auto run = [&toolkit = m_toolkit, id = m_native.load(), script = std::move(script)] {
    if (id) toolkit.evaluate_script(id, script);
  };
  if (m_toolkit.is_main_thread()) {
    run();
  } else {
    m_toolkit.post(std::move(run));
  }
}

}  // namespace ombrel
