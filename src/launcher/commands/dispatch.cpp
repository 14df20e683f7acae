#include "launcher/commands/dispatch.h"

#include <boost/asio/post.hpp>
#include <exception>

#include "common/runtime/pools.h"
#include "launcher/commands/table.h"

namespace arvolet {

namespace {

const Command* find_command(std::string_view name) {
  for (const auto& c : command_table())
    if (c.name == name) return &c;
  return nullptr;
}

std::string render(const Command& command, const Error& e) { return render_error(command.render, e); }

// Takes the state and the arguments, runs the body and answers. A body that
// throws is a fault of ours; the page still gets an answer.
void run(const Command& command, const std::shared_ptr<AppHandle>& app, const CommandCall& call) {
  Answer answer;
  try {
    auto state = app->managed_state().get<AppState>();
    if (!state) {
      answer.text = render(command, missing_state_error(command.name));
    } else {
      Args args(command.name, call.payload);
      auto result = command.body(CommandContext{command.name, *state, app, args});
      if (result) {
        answer.ok = true;
        answer.text = json::to_compact_text(*result);
      } else {
        answer.text = render(command, result.error());
      }
    }
  } catch (const std::exception& e) {
    answer = Answer{false, "внутренняя ошибка лаунчера: " + std::string(e.what())};
  }
  call.respond(std::move(answer));
}

}  // namespace

bool dispatch_command(const std::shared_ptr<AppHandle>& app, CommandCall call) {
  const Command* command = find_command(call.name);
  if (!command) return false;
  if (command->runs_on == RunsOn::MainThread) {
    run(*command, app, call);
  } else {
    // The pool first: where it cannot be had, the call is still there to answer.
    boost::asio::thread_pool* pool = nullptr;
    try {
      pool = &rt::workers();
    } catch (const std::exception& e) {
      call.respond(Answer{false, render(*command, Error::msg(e.what()))});
      return true;
    }
    boost::asio::post(*pool, [command, app, call = std::move(call)] { run(*command, app, call); });
  }
  return true;
}

const std::vector<std::string_view>& command_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& c : command_table()) out.push_back(c.name);
    return out;
  }();
  return names;
}

}  // namespace arvolet
