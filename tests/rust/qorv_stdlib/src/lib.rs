//! Test double of the language's standard-library crate: the two modules a
//! generated file imports, with mock adapters that print what they would do,
//! so a driver program can check what the generated code handed them.

pub mod notify {
    #[derive(Debug, Clone, PartialEq)]
    pub enum NotifyCommand {
        Slack { channel: String, message: String },
        Teams { channel: String, message: String },
        Email { to: String, subject: String, body: String, html: bool },
        Webhook { url: String, body: String },
        PagerDuty { message: String, severity: String },
    }

    pub trait NotificationAdapter {
        fn dispatch(&self, command: NotifyCommand) -> Result<String, String>;
    }

    #[derive(Debug, Default)]
    pub struct MockNotificationAdapter;

    impl MockNotificationAdapter {
        pub fn new() -> Self {
            MockNotificationAdapter
        }
    }

    impl NotificationAdapter for MockNotificationAdapter {
        fn dispatch(&self, command: NotifyCommand) -> Result<String, String> {
            let line = match &command {
                // The body is JSON text: shown as it stands.
                NotifyCommand::Webhook { url, body } => format!("[mock] webhook {} {}", url, body),
                other => format!("[mock] {:?}", other),
            };
            println!("{}", line);
            Ok(line)
        }
    }
}

pub mod aws {
    #[derive(Debug, Default)]
    pub struct MockAwsAdapter;

    impl MockAwsAdapter {
        pub fn new() -> Self {
            MockAwsAdapter
        }

        pub fn dispatch(&self, action: impl AsRef<str>, args: Vec<String>) -> Result<String, String> {
            let line = format!("[mock] aws {} {:?}", action.as_ref(), args);
            println!("{}", line);
            Ok(line)
        }
    }
}
