/*
 * Keeps one call's reply state behind a shared pointer, so that all copies of a resolver compete
 * for a single responder: the first copy to reply empties it, and the others then find the call
 * answered.
 */
#include "ombrel/ipc/command.h"

#include "ombrel/base/log.h"

namespace ombrel::ipc {

InvokeResolver::InvokeResolver(std::shared_ptr<Webview> webview, std::string cmd,
                               CallbackFn callback, CallbackFn error,
                               OwnedInvokeResponder responder)
    : m_state(std::make_shared<State>()) {
  m_state->webview = std::move(webview);
  m_state->cmd = std::move(cmd);
  m_state->callback = callback;
  m_state->error = error;
  m_state->responder = std::move(responder);
}

bool InvokeResolver::respond(InvokeResponse response) const {
  OwnedInvokeResponder responder;
  {
    std::lock_guard lock(m_state->mutex);
    // The swap happens under the lock but the responder runs after it is released, so it may
    // itself call `replied` without deadlock.
    responder = std::exchange(m_state->responder, nullptr);
  }
  if (!responder) {
    log::get("ombrel::ipc")->error("command {} replied more than once", m_state->cmd);
    return false;
  }
  responder(*m_state->webview, m_state->cmd, std::move(response), m_state->callback,
            m_state->error);
  return true;
}

bool InvokeResolver::replied() const {
  std::lock_guard lock(m_state->mutex);
  return !m_state->responder;
}

}  // namespace ombrel::ipc
