# The command channel's parts on their own, without a window: a core application object for the
# thread's signals (tests/commands/main.cpp).
zsv_test(commands LINK zsv_commands Qt6::Test)
