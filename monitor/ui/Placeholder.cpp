namespace sartel { void placeholderUi() {} }
