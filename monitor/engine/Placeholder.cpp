namespace sartel { void placeholder() {} }
